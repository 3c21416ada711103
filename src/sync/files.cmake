list(APPEND TERMINAL_SOURCES
  sync/AgingBadgeModel.cpp sync/AgingBadgeModel.h
  sync/EarlierPairingExport.cpp sync/EarlierPairingExport.h
  sync/Outbox.cpp sync/Outbox.h
  sync/RejectionTexts.cpp sync/RejectionTexts.h
  sync/RejectionsModel.cpp sync/RejectionsModel.h
  sync/SettingsStore.cpp sync/SettingsStore.h
  sync/SyncStatusBarModel.cpp sync/SyncStatusBarModel.h
  sync/SyncEngine.cpp sync/SyncEngine.h
)
list(APPEND TERMINAL_QML
  sync/RejectionsDialog.qml
)

list(APPEND TERMINAL_SOURCES
  sync/Outbox.cpp sync/Outbox.h
  sync/SettingsStore.cpp sync/SettingsStore.h
  sync/SyncStatusBarModel.cpp sync/SyncStatusBarModel.h
  sync/SyncEngine.cpp sync/SyncEngine.h
)

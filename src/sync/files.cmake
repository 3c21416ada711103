list(APPEND TERMINAL_SOURCES
  sync/SettingsStore.cpp sync/SettingsStore.h
  sync/SyncEngine.h
)

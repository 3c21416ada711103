list(APPEND TERMINAL_SOURCES
  storage/CatalogKeys.cpp storage/CatalogKeys.h
  storage/Connection.cpp storage/Connection.h
  storage/DatabaseThread.cpp storage/DatabaseThread.h
  storage/DesktopSecureStore.cpp storage/DesktopSecureStore.h
  storage/FileSecureStore.cpp storage/FileSecureStore.h
  storage/LocalDatabase.cpp storage/LocalDatabase.h
  storage/LedgerRecord.cpp storage/LedgerRecord.h
  storage/LocalDatabaseSchema.cpp storage/LocalDatabaseSchema.h
  storage/ParsedRecordCache.cpp storage/ParsedRecordCache.h
  storage/SecureStore.h
  storage/StorageError.cpp storage/StorageError.h
)

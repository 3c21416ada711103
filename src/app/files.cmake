list(APPEND TERMINAL_SOURCES
  app/BuildConfig.cpp app/BuildConfig.h
)

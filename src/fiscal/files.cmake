list(APPEND TERMINAL_SOURCES
  fiscal/FiscalService.cpp fiscal/FiscalService.h
  fiscal/FiscalState.h
)

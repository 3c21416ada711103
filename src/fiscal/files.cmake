list(APPEND TERMINAL_SOURCES
  fiscal/ContingencyDeadline.cpp fiscal/ContingencyDeadline.h
  fiscal/FiscalService.cpp fiscal/FiscalService.h
)

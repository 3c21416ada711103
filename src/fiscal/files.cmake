list(APPEND TERMINAL_SOURCES
  fiscal/ContingencyDeadline.cpp fiscal/ContingencyDeadline.h
  fiscal/ContingencyDeadlineModel.cpp fiscal/ContingencyDeadlineModel.h
  fiscal/FiscalService.cpp fiscal/FiscalService.h
)

list(APPEND TERMINAL_SOURCES
  cash/CashDesk.cpp cash/CashDesk.h
  cash/CashDrawer.h
  cash/CashError.h
  cash/CashOpeningModel.cpp cash/CashOpeningModel.h
  cash/CashReport.cpp cash/CashReport.h
  cash/CashReportPrinter.h
  cash/CashSession.cpp cash/CashSession.h
  cash/CashSessionService.cpp cash/CashSessionService.h
  cash/ClosingFlowModel.cpp cash/ClosingFlowModel.h
  cash/MovementDialogModel.cpp cash/MovementDialogModel.h
)
list(APPEND TERMINAL_QML
  cash/CashOpeningScreen.qml
  cash/ClosingCountTable.qml
  cash/ClosingFlowScreen.qml
  cash/ClosingStepper.qml
  cash/ClosingText.qml
  cash/MovementDialog.qml
)

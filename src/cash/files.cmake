list(APPEND TERMINAL_SOURCES
  cash/CashSession.cpp cash/CashSession.h
  cash/CashSessionService.cpp cash/CashSessionService.h
  cash/SalesError.cpp cash/SalesError.h
)

list(APPEND TERMINAL_SOURCES
  cash/CashSession.cpp cash/CashSession.h
  cash/SalesError.cpp cash/SalesError.h
)

list(APPEND TERMINAL_SOURCES
  sales/Cart.cpp sales/Cart.h
  sales/CatalogHit.h
  sales/PaymentDevices.h
  sales/Payments.cpp sales/Payments.h
  sales/ScanInput.cpp sales/ScanInput.h
  sales/SimulatedPaymentDevices.cpp sales/SimulatedPaymentDevices.h
)

list(APPEND TERMINAL_SOURCES
  sales/Cart.cpp sales/Cart.h
  sales/CatalogHit.h
  sales/CatalogSnapshot.cpp sales/CatalogSnapshot.h
  sales/CatalogStore.cpp sales/CatalogStore.h
  sales/PaymentDevices.h
  sales/FiscalService.cpp sales/FiscalService.h
  sales/FiscalState.h
  sales/Payments.cpp sales/Payments.h
  sales/PriceResolution.cpp sales/PriceResolution.h
  sales/SaleService.cpp sales/SaleService.h
  sales/ScanInput.cpp sales/ScanInput.h
  sales/SimulatedPaymentDevices.cpp sales/SimulatedPaymentDevices.h
)

list(APPEND TERMINAL_SOURCES
  sales/Cart.cpp sales/Cart.h
  sales/CatalogHit.h
  sales/ScanInput.cpp sales/ScanInput.h
)

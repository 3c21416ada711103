list(APPEND TERMINAL_SOURCES
  catalog/CatalogDialogModel.cpp catalog/CatalogDialogModel.h
  catalog/CatalogHit.h
  catalog/CatalogSnapshot.cpp catalog/CatalogSnapshot.h
  catalog/CatalogStore.cpp catalog/CatalogStore.h
  catalog/PriceResolution.cpp catalog/PriceResolution.h
)
list(APPEND TERMINAL_QML
  catalog/CatalogDialog.qml
)

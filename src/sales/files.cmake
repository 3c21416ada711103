list(APPEND TERMINAL_SOURCES
  sales/Cart.cpp sales/Cart.h
  sales/CheckoutScale.h
  sales/CustomerDialogModel.cpp sales/CustomerDialogModel.h
  sales/DiscountDialogModel.cpp sales/DiscountDialogModel.h
  sales/DiscountFlow.cpp sales/DiscountFlow.h
  sales/PaymentDevices.h
  sales/PaymentScreenModel.cpp sales/PaymentScreenModel.h
  sales/Payments.cpp sales/Payments.h
  sales/ReceiptDialogModel.cpp sales/ReceiptDialogModel.h
  sales/ReceiptPrinter.cpp sales/ReceiptPrinter.h
  sales/ReceiptView.h
  sales/SaleError.h
  sales/SaleItemsModel.cpp sales/SaleItemsModel.h
  sales/SaleScreenModel.cpp sales/SaleScreenModel.h
  sales/SaleService.cpp sales/SaleService.h
  sales/SaleWorkspace.cpp sales/SaleWorkspace.h
  sales/ScaleLabel.cpp sales/ScaleLabel.h
  sales/ScanInput.cpp sales/ScanInput.h
  sales/ShiftSales.cpp sales/ShiftSales.h
  sales/ShiftSalesDialogModel.cpp sales/ShiftSalesDialogModel.h
  sales/SimulatedPaymentDevices.cpp sales/SimulatedPaymentDevices.h
  sales/SupportReportAction.h
)
list(APPEND TERMINAL_QML
  sales/CancelItemDialog.qml
  sales/CustomerDialog.qml
  sales/DiscountDialog.qml
  sales/HelpDialog.qml
  sales/PaymentScreen.qml
  sales/ReceiptDialog.qml
  sales/SaleScreen.qml
  sales/SaleWorkspaceScreen.qml
  sales/ShiftSalesDialog.qml
)

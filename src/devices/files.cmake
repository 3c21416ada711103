list(APPEND TERMINAL_SOURCES
  devices/Cp860.cpp devices/Cp860.h
  devices/EscPosCashDrawer.cpp devices/EscPosCashDrawer.h
  devices/EscPosCashReport.cpp devices/EscPosCashReport.h
  devices/EscPosReceipt.cpp devices/EscPosReceipt.h
  devices/EscPosReceiptPrinter.cpp devices/EscPosReceiptPrinter.h
  devices/EscPosWriter.cpp devices/EscPosWriter.h
  devices/PrinterLink.cpp devices/PrinterLink.h
  devices/PrinterSettings.cpp devices/PrinterSettings.h
  devices/ScaleLabelSettings.cpp devices/ScaleLabelSettings.h
  devices/ScaleSettings.cpp devices/ScaleSettings.h
  devices/SerialCheckoutScale.cpp devices/SerialCheckoutScale.h
)
# The Windows spooler link; elsewhere printer names are refused as targets.
if(WIN32)
  list(APPEND TERMINAL_SOURCES devices/WindowsSpooler.cpp devices/WindowsSpooler.h)
endif()

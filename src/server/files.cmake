# The money entry field: QML, and the C++ object behind it (registered in Trelva.Pdv).
list(APPEND TERMINAL_SOURCES
  server/MoneyInput.cpp server/MoneyInput.h
)
list(APPEND TERMINAL_QML
  server/MoneyField.qml
)

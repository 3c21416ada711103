list(APPEND TERMINAL_SOURCES
  ui/FunctionKeyDispatcher.cpp ui/FunctionKeyDispatcher.h
  ui/FunctionKeyScope.cpp ui/FunctionKeyScope.h
  ui/Messages.cpp ui/Messages.h
  ui/MoneyInput.cpp ui/MoneyInput.h
  ui/QrCode.cpp ui/QrCode.h
  ui/QrMatrix.cpp ui/QrMatrix.h
  ui/Shortcuts.cpp ui/Shortcuts.h
  ui/Theme.cpp ui/Theme.h
)
list(APPEND TERMINAL_QML
  ui/ActionButton.qml
  ui/CenteredCard.qml
  ui/ChoiceBox.qml
  ui/ClosingBadge.qml
  ui/FocusCycle.qml
  ui/FormAlert.qml
  ui/FormField.qml
  ui/FormHint.qml
  ui/FormLabel.qml
  ui/FormNotice.qml
  ui/Heading.qml
  ui/KeyCap.qml
  ui/ModalDialog.qml
  ui/MoneyField.qml
  ui/PrimaryButton.qml
)

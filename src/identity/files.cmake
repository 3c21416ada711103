list(APPEND TERMINAL_SOURCES
  identity/DeviceRecord.h
  identity/DeviceStore.cpp identity/DeviceStore.h
  identity/PairingScreenModel.cpp identity/PairingScreenModel.h
  identity/PairingService.cpp identity/PairingService.h
  identity/TokenManager.cpp identity/TokenManager.h
)
list(APPEND TERMINAL_QML
  identity/PairingScreen.qml
)

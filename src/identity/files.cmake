list(APPEND TERMINAL_SOURCES
  identity/ApprovalService.cpp identity/ApprovalService.h
  identity/AuthService.cpp identity/AuthService.h
  identity/ClockGuard.cpp identity/ClockGuard.h
  identity/DeviceRecord.h
  identity/LoginResult.h
  identity/OfflineCredentialVault.cpp identity/OfflineCredentialVault.h
  identity/DeviceStore.cpp identity/DeviceStore.h
  identity/PairingScreenModel.cpp identity/PairingScreenModel.h
  identity/PairingService.cpp identity/PairingService.h
  identity/TokenManager.cpp identity/TokenManager.h
)
list(APPEND TERMINAL_QML
  identity/PairingScreen.qml
)

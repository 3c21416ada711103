list(APPEND TERMINAL_SOURCES
  identity/AccessGateway.h
  identity/ApprovalDialogModel.cpp identity/ApprovalDialogModel.h
  identity/ApprovalService.cpp identity/ApprovalService.h
  identity/AuthService.cpp identity/AuthService.h
  identity/ClockGuard.cpp identity/ClockGuard.h
  identity/DeviceRecord.h
  identity/FormRules.cpp identity/FormRules.h
  identity/LoginResult.h
  identity/LoginScreenModel.cpp identity/LoginScreenModel.h
  identity/OfflineCredentialVault.cpp identity/OfflineCredentialVault.h
  identity/DeviceStore.cpp identity/DeviceStore.h
  identity/PairingScreenModel.cpp identity/PairingScreenModel.h
  identity/PairingService.cpp identity/PairingService.h
  identity/TokenManager.cpp identity/TokenManager.h
)
list(APPEND TERMINAL_QML
  identity/ApprovalDialog.qml
  identity/LoginScreen.qml
  identity/PairingScreen.qml
)

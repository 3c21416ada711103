# The operating system below storage: the credential vault's commands over QtKeychain, checked
# once, and the probe that tells whether the vault answers at all.
list(APPEND TERMINAL_SOURCES
  platform/AppIdentity.h
  platform/VaultCommands.h
  platform/VaultBackend.h
  platform/VaultLimits.cpp platform/VaultLimits.h
  platform/CheckedVaultCommands.cpp platform/CheckedVaultCommands.h
  # On Linux this asks the session bus through Qt DBus, which Qt6Keychain links there.
  platform/VaultServicePresence.cpp platform/VaultServicePresence.h
  platform/KeychainVault.cpp platform/KeychainVault.h
  platform/KeychainVaultCommands.h
  platform/VaultProbe.cpp platform/VaultProbe.h
)

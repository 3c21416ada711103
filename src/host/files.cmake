list(APPEND TERMINAL_SOURCES
  host/AppIdentity.h
  host/VaultCommands.h
  host/VaultBackend.h
  host/VaultLimits.cpp host/VaultLimits.h
  host/CheckedVaultCommands.cpp host/CheckedVaultCommands.h
  host/NextSignal.h
  # On Linux this asks the session bus through Qt DBus, which Qt6Keychain links there.
  host/VaultServicePresence.cpp host/VaultServicePresence.h
  host/KeychainVault.cpp host/KeychainVault.h
  host/KeychainVaultCommands.h
  host/FakeVaultCommands.cpp host/FakeVaultCommands.h
  host/VaultProbe.cpp host/VaultProbe.h
  host/FaviconPainter.cpp host/FaviconPainter.h
)

# The version resource and the application manifest belong to the executable, not to the
# library (a resource inside a static library never reaches the program). The executable
# adds them with target_sources(trelva-pdv PRIVATE ${TRELVA_HOST_WINDOWS_SOURCES}).
set(TRELVA_HOST_WINDOWS_SOURCES)
if(WIN32)
  set(TRELVA_HOST_WINDOWS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/windows/trelva-pdv.rc
    ${CMAKE_CURRENT_LIST_DIR}/windows/trelva-pdv.manifest)
endif()

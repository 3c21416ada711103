list(APPEND TERMINAL_SOURCES
  app/AppPhase.h
  app/AppServices.cpp app/AppServices.h
  app/AppShellModel.cpp app/AppShellModel.h
  app/AppStateMachine.cpp app/AppStateMachine.h
  app/BuildConfig.cpp app/BuildConfig.h
  app/FaviconPainter.cpp app/FaviconPainter.h
  app/PlatformServices.cpp app/PlatformServices.h
  app/QuickSetup.cpp app/QuickSetup.h
  app/TerminalAccess.cpp app/TerminalAccess.h
  app/Startup.cpp app/Startup.h
  app/SupportReport.cpp app/SupportReport.h
  app/SupportReportDesk.cpp app/SupportReportDesk.h
  app/TopBarClock.cpp app/TopBarClock.h
)
list(APPEND TERMINAL_QML
  app/AppFrame.qml
  app/AppRoot.qml
  app/BootingScreen.qml
  app/Main.qml
  app/NetworkBadge.qml
  app/StartFailedScreen.qml
  app/StatusBar.qml
  app/TopBar.qml
  app/UnsupportedScreen.qml
)
# The catalogue and the fonts fetched by scripts/setup, embedded under :/i18n and :/fonts.
list(APPEND TERMINAL_RESOURCES ${PROJECT_SOURCE_DIR}/i18n/pt-BR.json)
file(GLOB TRELVA_FONT_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/.cache/fonts/*.woff2)
if(NOT TRELVA_FONT_FILES)
  message(FATAL_ERROR "Fonts missing in .cache/fonts: run scripts/setup first")
endif()
foreach(font_file IN LISTS TRELVA_FONT_FILES)
  get_filename_component(font_name ${font_file} NAME)
  set_source_files_properties(${font_file} PROPERTIES QT_RESOURCE_ALIAS fonts/${font_name})
endforeach()
list(APPEND TERMINAL_RESOURCES ${TRELVA_FONT_FILES})
set_source_files_properties(${PROJECT_SOURCE_DIR}/i18n/pt-BR.json PROPERTIES QT_RESOURCE_ALIAS i18n/pt-BR.json)

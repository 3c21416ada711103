# The server link: address, connectivity monitor, HTTP client and the server operations.
list(APPEND TERMINAL_SOURCES
  server/ApiClient.cpp server/ApiClient.h
  server/ApiError.cpp server/ApiError.h
  server/ConnectPolicy.cpp server/ConnectPolicy.h
  server/ConnectivityEnvironment.cpp server/ConnectivityEnvironment.h
  server/Endpoints.cpp server/Endpoints.h
  server/HttpTransport.cpp server/HttpTransport.h
  server/NetworkMonitor.cpp server/NetworkMonitor.h
  server/ServerAddress.cpp server/ServerAddress.h
)

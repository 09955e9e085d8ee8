# The network clients' tests (included from tests/CMakeLists.txt). HTTP and analytics
# run against a loopback server of the test's own; the cloud client against a real
# quizdor-server process.
add_library(quizdor_net_test_support STATIC net/loopback_server.cpp)
target_include_directories(quizdor_net_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quizdor_net_test_support PUBLIC Threads::Threads PRIVATE quizdor_warnings)

add_executable(quizdor_net_client_tests
  net/http_client_test.cpp
  net/value_test.cpp
  net/sse_parser_test.cpp
  net/analytics_client_test.cpp
  net/cloud_stream_test.cpp
  net/reports_test.cpp
  net/house_creatives_test.cpp)
target_link_libraries(quizdor_net_client_tests PRIVATE quizdor_net quizdor_net_test_support
  nlohmann_json::nlohmann_json GTest::gtest_main quizdor_warnings)
gtest_discover_tests(quizdor_net_client_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120 LABELS threads)

if(TARGET quizdor-server)
  if(NOT TARGET quizdor_server_kit)
    add_subdirectory(server/kit ${CMAKE_CURRENT_BINARY_DIR}/server_kit)
  endif()
  add_executable(quizdor_cloud_client_tests net/cloud_client_test.cpp net/server_process.cpp)
  target_link_libraries(quizdor_cloud_client_tests PRIVATE quizdor_net quizdor_net_test_support
    quizdor_server_kit
    nlohmann_json::nlohmann_json GTest::gtest_main quizdor_warnings)
  target_compile_definitions(quizdor_cloud_client_tests
    PRIVATE QUIZDOR_SERVER_BIN="$<TARGET_FILE:quizdor-server>")
  add_dependencies(quizdor_cloud_client_tests quizdor-server)
  gtest_discover_tests(quizdor_cloud_client_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 180 LABELS threads)
endif()

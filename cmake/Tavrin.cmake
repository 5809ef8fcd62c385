# Shared helpers for the project's targets.

# Precompiled Qt headers shared by every library and test.
set(TAVRIN_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray>
    <QtCore/QList> <QtCore/QHash> <QtCore/QVariant> <QtCore/QUrl> <QtCore/QUrlQuery>
    <QtCore/QDateTime> <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QJsonArray>
    <QtCore/QJsonValue> <QtCore/QPointer> <QtCore/QTimer> <QtCore/QDir> <QtCore/QFile>
    <QtCore/QFileInfo> <QtCore/QRegularExpression> <QtCore/QUuid>
    <functional> <memory> <optional> <variant> <chrono>)

# tavrin_library(name DIR dir [EXCLUDE subdir ...] LIBS ...): a static library of every source
# below dir, leaving out the subdirectories named (relative to dir).
function(tavrin_library name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
        ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
    foreach(_sub IN LISTS ARG_EXCLUDE)
        list(FILTER _srcs EXCLUDE REGEX "^${ARG_DIR}/${_sub}/")
    endforeach()
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    target_precompile_headers(${name} PRIVATE ${TAVRIN_PCH_HEADERS})
endfunction()

# tavrin_test(name SOURCES ... LIBS ... [OWN_BUS] [FILE_DIALOG]): one QtTest executable registered
# with CTest. Every test runs offscreen with its own data, cache and runtime folders. OWN_BUS: on a
# session bus of its own, for a test that takes well-known names other tests must not see.
# FILE_DIALOG: the file chooser's helper is the one built here, and tests may drive its dialog
# (tests/ui/filedialogdriver.h).
function(tavrin_test name)
    cmake_parse_arguments(ARG "OWN_BUS;FILE_DIALOG" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test test_fakes ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        TAVRIN_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        TAVRIN_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
        TAVRIN_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")
    if(ARG_OWN_BUS)
        add_test(NAME ${name} COMMAND dbus-run-session -- $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set(_home ${CMAKE_CURRENT_BINARY_DIR}/${name}.home)
    set(_env
        QT_QPA_PLATFORM=offscreen
        TAVRIN_AO=null
        XDG_DATA_HOME=${_home}/data
        XDG_CACHE_HOME=${_home}/cache
        XDG_CONFIG_HOME=${_home}/config
        ${ARG_ENV})
    if(ARG_FILE_DIALOG)
        add_dependencies(${name} tavrin-file-dialog)
        target_link_libraries(${name} PRIVATE Qt6::Network)
        list(APPEND _env TAVRIN_FILE_DIALOG=$<TARGET_FILE:tavrin-file-dialog> TAVRIN_FILE_DIALOG_TEST=1)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

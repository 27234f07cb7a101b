# The framework as an SDK: `cmake --install` puts the subsystem archives, the
# public headers, the CMake package (ZKFramework::ZKFramework and one target
# per subsystem, ZKFramework::core, ZKFramework::jobs, ...) and zkframework.pc
# under the prefix. Included from ZKFramework/CMakeLists.txt once every
# subsystem is defined.
include(CMakePackageConfigHelpers)

# What a host program uses: the server and its handler tree, requests and
# writers, jobs and their synchronisation, JSON, logging, URLs, the file and
# volume services, and the message window a host's main thread runs. The
# transports, the job pools behind the job manager and the rest of the
# platform layer are the framework's own business and stay in the build tree;
# a header listed here includes only headers listed here
# (tests/sdk/check-headers compiles each one alone against an install).
set(ZK_PUBLIC_HEADERS
    Assert.h CondVar.h Mutex.h RecycledMemory.h RefPtr.h Utf8.h
    AppServer/ClientState.h AppServer/ContentResource.h AppServer/EventOutlet.h AppServer/HostOptions.h
    AppServer/HostResource.h AppServer/HostWindow.h AppServer/ResourceHarness.h AppServer/RunHost.h
    AppServer/WebAppServer.h
    Blocking/AnswerFromJob.h Blocking/BlockingJob.h Blocking/BlockingWorkLimits.h Blocking/BlockingWorkPool.h
    Core/AccessKey.h Core/AccessToken.h Core/Answer.h Core/BasicServerHandlerPart.h Core/DirectResponseSink.h Core/DirectResponseWriter.h
    Core/DirectServerRequest.h Core/ErrorStatus.h Core/EventSink.h Core/EventWriterSource.h
    Core/MessageWriter.h Core/MethodCodes.h Core/RPC_Client.h Core/RemoteEventDispatcher.h
    Core/RequestProofs.h Core/ResourceSelector.h Core/ResourceVisitor.h Core/ServerListener.h Core/ServerRequest.h
    Core/ServerResourceHandlerBase.h Core/ServerResourceHolder.h
    Files/FileActionHelper.h Files/FileDetails.h Files/SpecialFolders.h
    Jobs/Job.h Jobs/JobBase.h Jobs/JobManager.h Jobs/JobNames.h Jobs/JobSync.h Jobs/LambdaJob.h
    Jobs/MessageJob.h Jobs/ScheduledTask.h Jobs/ScheduledTaskManager.h Jobs/SendFileMessageJob.h
    Jobs/JobTarget.h Jobs/SharedAbortFlag.h
    Json/Elements.h Json/Exception.h Json/IntegerMember.h Json/Json.h Json/Reader.h Json/Serializable.h Json/Writer.h
    Logging/BackgroundLogWriter.h Logging/LogLine.h Logging/LogTexts.h Logging/Logger.h Logging/LoggingComponent.h
    Logging/QuotedForLog.h
    Platform/BlockDevice.h Platform/MessageWindow.h Platform/MountTable.h Platform/MountTableWatch.h
    Platform/MountCall.h Platform/SignalCloser.h Platform/WakeupEvent.h
    Url/FileUrlConverter.h Url/Url.h Url/UrlException.h
    Volumes/VolumeEject.h Volumes/VolumeEnvironment.h Volumes/VolumeEventMonitor.h Volumes/VolumeInfo.h
    Volumes/VolumeNotification.h Volumes/VolumeNotificationProvider.h Volumes/VolumeQuery.h)

foreach(header IN LISTS ZK_PUBLIC_HEADERS)
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/ZKFramework/${header}
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZKFramework/${folder} COMPONENT sdk)
endforeach()

# Highest first, so a static link resolves each archive's needs from the
# ones after it (zkframework.pc keeps the same order).
set(ZK_LINK_ORDER appserver volumes blocking websocket pipe http transport jobs core logging files url
    json platform)
set(framework_targets ZKFramework zk_base)
foreach(name IN LISTS ZK_LINK_ORDER)
    list(APPEND framework_targets zk_${name})
endforeach()
set_target_properties(zk_base PROPERTIES EXPORT_NAME base)

set(config_destination ${CMAKE_INSTALL_LIBDIR}/cmake/ZKFramework)
install(TARGETS ${framework_targets} EXPORT ZKFrameworkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk)
install(EXPORT ZKFrameworkTargets NAMESPACE ZKFramework:: DESTINATION ${config_destination} COMPONENT sdk)
set(ZK_COMPONENTS base ${ZK_LINK_ORDER})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZKFrameworkConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ZKFrameworkConfig.cmake INSTALL_DESTINATION ${config_destination})
# 0.x releases may change the interface with the minor number.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZKFrameworkConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZKFrameworkConfig.cmake ${PROJECT_BINARY_DIR}/ZKFrameworkConfigVersion.cmake
        DESTINATION ${config_destination} COMPONENT sdk)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/ZKFrameworkDependencies.cmake
        DESTINATION ${config_destination} COMPONENT sdk)

set(ZK_PC_LIBS "")
foreach(name IN LISTS ZK_LINK_ORDER ITEMS base)
    string(APPEND ZK_PC_LIBS " -lzk_${name}")
endforeach()
if(ZK_SANITIZE)
    string(APPEND ZK_PC_LIBS " -fsanitize=${ZK_SANITIZE}")
endif()
# Relative to the file itself, so an install under any prefix is found.
file(RELATIVE_PATH ZK_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" ZK_PC_UP "${ZK_PC_UP}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zkframework.pc.in ${PROJECT_BINARY_DIR}/zkframework.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zkframework.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT sdk)

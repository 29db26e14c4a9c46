# The version registry, loadables, operations and the resource and scene modules.
target_sources(parlor_assets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Loadable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Operation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Versions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Asset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BundledAsset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Bundle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dependencies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManifestAsset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionOperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RawAsset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstantiateObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modules/ResourceManager.cpp)
target_link_libraries(parlor_assets PUBLIC parlor_engine_content parlor_framework parlor_engine_web)

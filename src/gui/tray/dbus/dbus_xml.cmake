# The introspection XML of the interfaces the tray icon exports, kept as .xml
# files beside their reader (interfaces.cpp) and written into a generated
# source as raw string literals. Editing an .xml file reconfigures and rebuilds.
function(tavro_embed_dbus_xml target)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tray/dbus)
  set(sni_file ${dir}/org.kde.StatusNotifierItem.xml)
  set(menu_file ${dir}/com.canonical.dbusmenu.xml)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sni_file} ${menu_file})
  file(READ ${sni_file} SNI_XML)
  file(READ ${menu_file} DBUSMENU_XML)
  foreach(xml SNI_XML DBUSMENU_XML)
    if(${xml} MATCHES "\\)xml\"")
      message(FATAL_ERROR "D-Bus XML may not contain the raw string's end )xml\"")
    endif()
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/dbus_interfaces_xml.cpp)
  file(CONFIGURE OUTPUT ${output} @ONLY CONTENT [=[
// Generated from src/gui/tray/dbus/*.xml (dbus_xml.cmake); do not edit.
namespace tavro::gui::tray {
extern const char STATUS_NOTIFIER_ITEM_XML[];
extern const char DBUSMENU_XML[];
const char STATUS_NOTIFIER_ITEM_XML[] = R"xml(@SNI_XML@)xml";
const char DBUSMENU_XML[] = R"xml(@DBUSMENU_XML@)xml";
} // namespace tavro::gui::tray
]=])
  target_sources(${target} PRIVATE ${output})
endfunction()

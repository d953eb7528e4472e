# The office SDK ships only the core UNO headers; every interface header we use
# is generated from the office's type libraries at build time.
set(LO_PROGRAM_DIR /usr/lib/libreoffice/program CACHE PATH "LibreOffice program folder")
set(LO_SDK_DIR /usr/lib/libreoffice/sdk CACHE PATH "LibreOffice SDK folder")

find_program(LO_CPPUMAKER cppumaker PATHS ${LO_SDK_DIR}/bin NO_DEFAULT_PATH REQUIRED)

set(LO_UNO_TYPES
  com.sun.star.uno.XComponentContext
  com.sun.star.uno.DeploymentException
  com.sun.star.uno.XWeak
  com.sun.star.uno.XAggregation
  com.sun.star.lang.XTypeProvider
  com.sun.star.lang.XMultiComponentFactory
  com.sun.star.lang.XComponent
  com.sun.star.lang.DisposedException
  com.sun.star.lang.IllegalArgumentException
  com.sun.star.lang.IndexOutOfBoundsException
  com.sun.star.bridge.UnoUrlResolver
  com.sun.star.bridge.XUnoUrlResolver
  com.sun.star.connection.NoConnectException
  com.sun.star.frame.Desktop
  com.sun.star.frame.XDesktop2
  com.sun.star.frame.XComponentLoader
  com.sun.star.frame.XStorable
  com.sun.star.frame.XModel
  com.sun.star.util.XCloseable
  com.sun.star.util.XModifiable
  com.sun.star.util.CloseVetoException
  com.sun.star.beans.PropertyValue
  com.sun.star.beans.XPropertySet
  com.sun.star.task.XInteractionHandler
  com.sun.star.task.XInteractionAbort
  com.sun.star.task.XInteractionApprove
  com.sun.star.task.XInteractionRequest
  com.sun.star.task.ErrorCodeRequest
  com.sun.star.task.ErrorCodeIOException
  com.sun.star.ucb.InteractiveIOException
  com.sun.star.util.XProtectable
  com.sun.star.sheet.XCalculatable
  com.sun.star.io.IOException
  com.sun.star.sheet.XSpreadsheetDocument
  com.sun.star.sheet.XSpreadsheets
  com.sun.star.sheet.XSpreadsheet
  com.sun.star.sheet.XSheetCellCursor
  com.sun.star.sheet.XUsedAreaCursor
  com.sun.star.sheet.XCellRangeData
  com.sun.star.sheet.XCellRangeAddressable
  com.sun.star.table.XCellRange
  com.sun.star.table.XCell
  com.sun.star.table.XColumnRowRange
  com.sun.star.table.XTableRows
  com.sun.star.table.CellContentType
  com.sun.star.text.XText
  com.sun.star.container.XEnumeration
  com.sun.star.container.XEnumerationAccess
  com.sun.star.container.XIndexAccess
  com.sun.star.container.XNameAccess
  com.sun.star.container.XNamed
  com.sun.star.sheet.XCellRangesQuery
  com.sun.star.sheet.CellFlags
  com.sun.star.sheet.XFormulaQuery
  com.sun.star.sheet.XCellRangeFormula
  com.sun.star.sheet.XCellFormatRangesSupplier
  com.sun.star.sheet.XFormulaOpCodeMapper
  com.sun.star.sheet.FormulaMapGroup
  com.sun.star.sheet.FormulaLanguage
  com.sun.star.lang.XMultiServiceFactory
  com.sun.star.util.XNumberFormatsSupplier
  com.sun.star.util.XNumberFormats
  com.sun.star.util.NumberFormat
)

set(LO_UNO_INCLUDE_DIR ${CMAKE_BINARY_DIR}/uno_include)
set(LO_UNO_STAMP ${LO_UNO_INCLUDE_DIR}/.stamp)
set(_lo_type_args)
foreach(_t IN LISTS LO_UNO_TYPES)
  list(APPEND _lo_type_args -T${_t})
endforeach()

add_custom_command(
  OUTPUT ${LO_UNO_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LO_UNO_INCLUDE_DIR}
  COMMAND ${LO_CPPUMAKER} -Gc -O${LO_UNO_INCLUDE_DIR} ${_lo_type_args}
          ${LO_PROGRAM_DIR}/types.rdb ${LO_PROGRAM_DIR}/types/offapi.rdb
  COMMAND ${CMAKE_COMMAND} -E touch ${LO_UNO_STAMP}
  DEPENDS ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Generating UNO headers"
  VERBATIM)
add_custom_target(uno_headers DEPENDS ${LO_UNO_STAMP})

add_library(uno_sdk INTERFACE)
add_dependencies(uno_sdk uno_headers)
target_include_directories(uno_sdk SYSTEM INTERFACE ${LO_UNO_INCLUDE_DIR} /usr/include/libreoffice)
target_compile_definitions(uno_sdk INTERFACE LINUX UNX GCC CPPU_ENV=gcc3)
target_link_directories(uno_sdk INTERFACE ${LO_SDK_DIR}/lib)
target_link_libraries(uno_sdk INTERFACE uno_cppu uno_cppuhelpergcc3 uno_sal uno_salhelpergcc3)
# The UNO runtime libraries live beside the office, not on the loader's path.
set(CMAKE_BUILD_RPATH ${LO_PROGRAM_DIR})
set(CMAKE_INSTALL_RPATH ${LO_PROGRAM_DIR})

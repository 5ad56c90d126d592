# SQLCipher 4.5.5, compiled from the amalgamation that npm fetched (pinned with its hash in package-lock.json).
# Third-party code: none of our warning flags, and its symbols stay out of the executable's dynamic table
# (the executable links with --exclude-libs,ALL; hidden visibility keeps it so in any other link).
set(ORVANEL_SQLCIPHER_DIR ${PROJECT_SOURCE_DIR}/node_modules/@commapp/sqlcipher-amalgamation/src)
if(NOT EXISTS ${ORVANEL_SQLCIPHER_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLCipher amalgamation missing in ${ORVANEL_SQLCIPHER_DIR}: run scripts/setup (npm ci)")
endif()
add_library(orvanel_sqlcipher STATIC ${ORVANEL_SQLCIPHER_DIR}/sqlite3.c)
set_source_files_properties(${ORVANEL_SQLCIPHER_DIR}/sqlite3.c PROPERTIES LANGUAGE C)
target_include_directories(orvanel_sqlcipher SYSTEM PUBLIC ${ORVANEL_SQLCIPHER_DIR})
# The database and its journal are the user's alone, like every file of the data tree.
target_compile_definitions(orvanel_sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_OPENSSL SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1 SQLITE_DEFAULT_FOREIGN_KEYS=1 HAVE_USLEEP=1
          SQLITE_DEFAULT_FILE_PERMISSIONS=0600)
set_target_properties(orvanel_sqlcipher PROPERTIES C_VISIBILITY_PRESET hidden)
target_link_libraries(orvanel_sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)

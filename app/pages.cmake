# The pages' build: `npm run build` (Vite) writes the static documents and scripts to pages/ in the build
# folder, which the shell's asset table embeds. It runs again whenever a page source or the toolchain changes.
# Each build folder has its own copy: the sanitizer's build (no test hooks) must not replace the test build's.

# ORVANEL_BACKEND_BASE_URL comes from cmake/Settings.cmake, included before this file.
set(ORVANEL_DESKTOP_MARKER "desktop" CACHE STRING "The desktop marker the pages give the provider sign-in")

set(ORVANEL_PAGES_DIR ${CMAKE_CURRENT_BINARY_DIR}/pages CACHE INTERNAL "The built pages")
# Touched after every successful page build; a custom command that reads out/ depends on it (and on the
# target orvanel_pages).
set(ORVANEL_PAGES_STAMP ${CMAKE_CURRENT_BINARY_DIR}/pages.stamp CACHE INTERNAL "Stamp of the last page build")

find_program(ORVANEL_NPM npm REQUIRED)

file(GLOB_RECURSE orvanel_page_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/app/*.ts ${CMAKE_CURRENT_SOURCE_DIR}/app/*.tsx
     ${CMAKE_CURRENT_SOURCE_DIR}/app/*.css ${CMAKE_CURRENT_SOURCE_DIR}/app/public/*)
list(FILTER orvanel_page_sources EXCLUDE REGEX "\\.test\\.tsx?$|/app/test/")

# The automation build (real-window tests only) also gets the tests' page hooks.
if(ORVANEL_AUTOMATION)
  set(orvanel_e2e_hooks 1)
else()
  set(orvanel_e2e_hooks 0)
endif()
# The settings the pages are built with, as a file that changes only when they do, so that a new value
# rebuilds the pages.
set(orvanel_page_settings ${CMAKE_CURRENT_BINARY_DIR}/pages-settings.txt)
file(CONFIGURE OUTPUT ${orvanel_page_settings}
     CONTENT "backend=${ORVANEL_BACKEND_BASE_URL}\ndesktop-marker=${ORVANEL_DESKTOP_MARKER}\ne2e-hooks=${orvanel_e2e_hooks}\n")

add_custom_command(
  OUTPUT ${ORVANEL_PAGES_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env
          ORVANEL_BACKEND_BASE_URL=${ORVANEL_BACKEND_BASE_URL}
          ORVANEL_DESKTOP_MARKER=${ORVANEL_DESKTOP_MARKER}
          ORVANEL_E2E_HOOKS=${orvanel_e2e_hooks}
          ORVANEL_PAGES_OUT_DIR=${ORVANEL_PAGES_DIR}
          ${ORVANEL_NPM} run --silent build -- --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${ORVANEL_PAGES_STAMP}
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  DEPENDS ${orvanel_page_sources} ${orvanel_page_settings}
          ${CMAKE_CURRENT_SOURCE_DIR}/package.json ${CMAKE_CURRENT_SOURCE_DIR}/package-lock.json
          ${CMAKE_CURRENT_SOURCE_DIR}/vite.config.ts ${CMAKE_CURRENT_SOURCE_DIR}/tsconfig.json
  COMMENT "Building the pages"
  VERBATIM)
add_custom_target(orvanel_pages ALL DEPENDS ${ORVANEL_PAGES_STAMP})

# The callback page for the system browser (where a provider sign-in ends), from the same source, into a
# folder the backend serves at /auth/callback (--callback-dir). Not embedded in the program.
set(ORVANEL_BROWSER_CALLBACK_DIR ${CMAKE_CURRENT_BINARY_DIR}/auth-callback CACHE INTERNAL
    "The browser's copy of the sign-in callback page, for the backend's --callback-dir")
set(ORVANEL_BROWSER_CALLBACK_STAMP ${CMAKE_CURRENT_BINARY_DIR}/auth-callback.stamp)
add_custom_command(
  OUTPUT ${ORVANEL_BROWSER_CALLBACK_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env
          ORVANEL_BACKEND_BASE_URL=${ORVANEL_BACKEND_BASE_URL}
          ORVANEL_DESKTOP_MARKER=${ORVANEL_DESKTOP_MARKER}
          ORVANEL_CALLBACK_OUT_DIR=${ORVANEL_BROWSER_CALLBACK_DIR}
          ${ORVANEL_NPM} exec --no -- vite build --config vite.callback.config.ts --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${ORVANEL_BROWSER_CALLBACK_STAMP}
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  DEPENDS ${orvanel_page_sources} ${orvanel_page_settings}
          ${CMAKE_CURRENT_SOURCE_DIR}/package.json ${CMAKE_CURRENT_SOURCE_DIR}/package-lock.json
          ${CMAKE_CURRENT_SOURCE_DIR}/vite.config.ts ${CMAKE_CURRENT_SOURCE_DIR}/vite.callback.config.ts
          ${CMAKE_CURRENT_SOURCE_DIR}/tsconfig.json
  COMMENT "Building the browser's callback page"
  VERBATIM)
add_custom_target(orvanel_browser_callback ALL DEPENDS ${ORVANEL_BROWSER_CALLBACK_STAMP})

# Build settings that the host and the pages' build share: one source, the CMake cache. The pages' build
# (app/pages.cmake, included after this file) hands the same values to the page bundler.

set(ORVANEL_BACKEND_BASE_URL "http://localhost:4001" CACHE STRING
    "Base URL of the backend service: https://..., or http://localhost:4001 for the local development backend")
set(ORVANEL_UPDATER_ENDPOINT "" CACHE STRING
    "HTTPS URL of the release feed's manifest (…/releases/latest/download/latest.json); set when releases are published")
set(ORVANEL_UPDATER_PUBKEY "" CACHE STRING "Base64 public key that verifies downloaded releases")
option(ORVANEL_AUTOMATION "Test builds only: let WebKitWebDriver drive the window" OFF)
option(ORVANEL_DEV_PAGES "Development builds only: load the pages from the development server (http://localhost:3000/)" OFF)
if(ORVANEL_DEV_PAGES)
  set(ORVANEL_DEV_PAGES_ON 1)
else()
  set(ORVANEL_DEV_PAGES_ON 0)
endif()

if(NOT ORVANEL_BACKEND_BASE_URL STREQUAL "http://localhost:4001"
   AND NOT ORVANEL_BACKEND_BASE_URL MATCHES "^https://[^/ ]+(/[^ ]*[^/ ])?$")
  message(FATAL_ERROR "ORVANEL_BACKEND_BASE_URL must be https://host[/path] without a trailing slash, "
                      "or http://localhost:4001 (got '${ORVANEL_BACKEND_BASE_URL}')")
endif()
if(ORVANEL_UPDATER_ENDPOINT AND NOT ORVANEL_UPDATER_ENDPOINT MATCHES "^https://")
  message(FATAL_ERROR "ORVANEL_UPDATER_ENDPOINT must be an https:// URL")
endif()

# The editor's embedded resources: pictures, typefaces and wordmark in one set, the
# third-party notices in another. The order of each list is the set's fixed order.
include(${CMAKE_CURRENT_LIST_DIR}/KirvaneEmbed.cmake)

set(KIRVANE_RESOURCES "${PROJECT_SOURCE_DIR}/resources")

set(KIRVANE_EDITOR_RESOURCES
    "${KIRVANE_RESOURCES}/pictures/scene@1x.jpg"
    "${KIRVANE_RESOURCES}/pictures/scene@2x.jpg"
    "${KIRVANE_RESOURCES}/pictures/sun@1x.jpg"
    "${KIRVANE_RESOURCES}/pictures/sun@2x.jpg"
    "${KIRVANE_RESOURCES}/fonts/DMSans-Regular.ttf"
    "${KIRVANE_RESOURCES}/fonts/DMSans-Bold.ttf"
    "${KIRVANE_RESOURCES}/pictures/kel-samples-wordmark-white.png")
set(KIRVANE_NOTICES_RESOURCES "${KIRVANE_RESOURCES}/notices/THIRD-PARTY-NOTICES.txt")

kirvane_embed_resources(Kirvane LOOKUP lookupEmbeddedResource PREFIX embeddedResource
    FILES ${KIRVANE_EDITOR_RESOURCES})
kirvane_embed_resources(Kirvane LOOKUP lookupNoticesResource PREFIX noticesResource
    FILES ${KIRVANE_NOTICES_RESOURCES})

# Imported targets for the third-party libraries in ${KIVO_DEPS}.
add_library(kivo_thirdparty INTERFACE)
if(KIVO_DEPS)
  # opusfile.h includes the opus headers by their bare names.
  target_include_directories(kivo_thirdparty INTERFACE ${KIVO_DEPS}/include ${KIVO_DEPS}/include/opus)
  target_link_directories(kivo_thirdparty INTERFACE ${KIVO_DEPS}/lib)
  target_link_libraries(kivo_thirdparty INTERFACE
    minizip png16 jpeg tiff opusfile opus vorbisfile vorbisenc vorbis theoradec ogg
    BulletDynamics BulletCollision LinearMath lz4 z
    # libopus is built with fortified memcpy and memset checks.
    ssp)
endif()
# Windows libraries the program links directly (the rest are bound at run time).
target_link_libraries(kivo_thirdparty INTERFACE dinput8 dxguid wbemuuid oleaut32 winmm version crypt32 shell32 ole32 uuid gdi32 user32 kernel32)

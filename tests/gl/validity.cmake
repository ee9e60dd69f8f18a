# The GL-validity check: the real viewer traced with apitrace through every key of its table and a
# few resizes, with the shipped pair and with folders it cannot build a program from; each trace is
# replayed with glretrace, which reads glGetError after every call (tests/gl/gl_validity.py).
# Included by tests/gl/CMakeLists.txt where apitrace, xdotool and python3 are there, after it has set
# quellmoor_tracing (apitrace's GLX wrapper and the library preloaded before it).

set(validity_root "${CMAKE_CURRENT_BINARY_DIR}/validity")

# quellmoor_validity_check(<scenario> <viewer> <shader folder the script fills>)
function(quellmoor_validity_check scenario viewer folder)
  set(name gl.validity.${scenario})
  add_test(NAME ${name}
           COMMAND "${QUELLMOOR_WITH_XVFB}" "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/gl_validity.py"
                   ${quellmoor_tracing} ${scenario} "${viewer}" "${folder}" "${QUELLMOOR_SHADER_DIR}" "${validity_root}/${scenario}")
  # Tracing, then replaying on llvmpipe (and zink), which renders on every core it finds.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 PROCESSORS 2 LABELS "gl;validity;trace")
endfunction()

quellmoor_validity_check(keys_and_resizes $<TARGET_FILE:quellmoor> "${QUELLMOOR_SHADER_DIR}")
# A viewer of its own for each pair it cannot build, reading a folder the script fills at run time.
foreach(scenario empty_shader_folder does_not_compile does_not_link)
  quellmoor_viewer(quellmoor_validity_${scenario} "${validity_root}/${scenario}-shaders")
  quellmoor_validity_check(${scenario} $<TARGET_FILE:quellmoor_validity_${scenario}> "${validity_root}/${scenario}-shaders")
endforeach()

# The GL-validity check: the real viewer traced with apitrace through every key of its table and a
# few resizes, with the shipped pair and with folders it cannot build a program from; each trace is
# replayed with glretrace, which reads glGetError after every call (tests/gl/gl_validity.py).
# Included by tests/gl/CMakeLists.txt where apitrace and python3 are there, after it has defined
# quellmoor_traced_test (an X11 entry and its Wayland twin for each scenario).

set(validity_root "${CMAKE_CURRENT_BINARY_DIR}/validity")

# quellmoor_validity_check(<scenario> <viewer> <shader folder the script fills>)
function(quellmoor_validity_check scenario viewer folder)
  quellmoor_traced_test(validity.${scenario} "gl;validity;trace" gl_validity.py
                        ${scenario} "${viewer}" "${folder}" "${QUELLMOOR_SHADER_DIR}" "${validity_root}/${scenario}")
endfunction()

quellmoor_validity_check(keys_and_resizes $<TARGET_FILE:quellmoor> "${QUELLMOOR_SHADER_DIR}")
# A viewer of its own for each pair it cannot build, reading a folder the script fills at run time.
foreach(scenario empty_shader_folder does_not_compile does_not_link)
  quellmoor_viewer(quellmoor_validity_${scenario} "${validity_root}/${scenario}-shaders")
  quellmoor_validity_check(${scenario} $<TARGET_FILE:quellmoor_validity_${scenario}> "${validity_root}/${scenario}-shaders")
endforeach()

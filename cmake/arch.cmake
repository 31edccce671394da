# orvane_arch(PROCESSOR OUT): the package's name for the architecture of
# CMAKE_SYSTEM_PROCESSOR PROCESSOR (i386, x86_64, aarch64 or armhf), as
# INFO's arch and the archive's name give it; empty for any other.
function(orvane_arch processor out)
  if(processor MATCHES "^(i[3-6]86|x86)$")
    set(arch i386)
  elseif(processor MATCHES "^(x86_64|AMD64|amd64)$")
    set(arch x86_64)
  elseif(processor MATCHES "^(aarch64|arm64|ARM64)$")
    set(arch aarch64)
  elseif(processor MATCHES "^arm")
    set(arch armhf)
  else()
    set(arch "")
  endif()
  set(${out} "${arch}" PARENT_SCOPE)
endfunction()

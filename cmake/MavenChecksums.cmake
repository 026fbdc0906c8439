# Writes <file>.sha1 and <file>.md5 beside every file in DIR that is not itself a checksum, as a
# Maven repository carries them.
#   cmake -DDIR=<directory> -P MavenChecksums.cmake
file(GLOB files LIST_DIRECTORIES false ${DIR}/*)
foreach(file IN LISTS files)
  if(file MATCHES "\\.(sha1|md5)$")
    continue()
  endif()
  foreach(algorithm SHA1 MD5)
    file(${algorithm} ${file} sum)
    string(TOLOWER ${algorithm} extension)
    file(WRITE ${file}.${extension} "${sum}")
  endforeach()
endforeach()

/* Machine-dependent JNI types for Windows, used in the mingw-w64 cross builds with the build
 * machine's jni.h. A build that exports through a .def file defines JNIEXPORT empty first. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#ifndef JNIEXPORT
#define JNIEXPORT __declspec(dllexport)
#endif
#define JNIIMPORT __declspec(dllimport)

/* The VM calls natives with stdcall on 32-bit Windows; x64 has a single convention. */
#if defined(_WIN64)
#define JNICALL
#else
#define JNICALL __stdcall
#endif

/* long is 32 bits on every Windows target, as the Windows JDK declares it. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif

# Sourced by run.sh and test.sh: one build folder, configured one way, so that
# running the program after the tests (or the other way round) rebuilds nothing.
build_dir="$root/build"

configure_build() {
    local cache="$build_dir/CMakeCache.txt"
    if [ -f "$build_dir/build.ninja" ] && grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" 2>/dev/null &&
        grep -qx 'ZORV_UNITY_BUILD:BOOL=ON' "$cache" 2>/dev/null; then
        return # Ninja re-runs CMake by itself when a CMakeLists.txt changes.
    fi
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_UNITY_BUILD=ON -Wno-dev >/dev/null
}

#!/bin/sh
# Fails when an include crosses the layers: platform must not see core or ui, and core must not
# see ui or Qt Quick/QML. Inside core and above it, no include runs up a floor:
#   models < services, engine < player < library < ui < app
# and the player and library targets never link each other both ways.
# Usage: check_layers.sh <source root containing src/>
set -u
root=${1:?usage: check_layers.sh <source root>}
status=0

# report <folder> <extended regex of forbidden include targets> <rule>
report() {
    [ -d "$root/$1" ] || return 0
    hits=$(grep -rnE --include='*.h' --include='*.cpp' --include='*.hpp' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($2)" "$root/$1")
    if [ -n "$hits" ]; then
        echo "layering: $3" >&2
        echo "$hits" >&2
        status=1
    fi
}

report src/platform 'core/|ui/' 'src/platform includes core/ or ui/'
report src/core 'ui/|QtQuick|QtQml|QQuick|QQml|QJS' 'src/core includes ui/ or Qt Quick/QML headers'
report src/core/models 'core/(services|engine|player|library)/|app/' 'src/core/models includes a floor above it'
report src/core/services 'core/(player|library)/|app/' 'src/core/services includes a floor above it'
report src/core/engine 'core/(player|library)/|app/' 'src/core/engine includes a floor above it'
report src/core/player 'core/library/|app/' 'src/core/player includes a floor above it'
report src/core/library 'app/' 'src/core/library includes a floor above it'
report src/ui 'app/' 'src/ui includes a floor above it'

# The build must not let the player link the library (the library links the player). The target
# files are src/CMakeLists.txt and any src/*.cmake.
for list in "$root"/src/CMakeLists.txt "$root"/src/*.cmake; do
    [ -f "$list" ] || continue
    hits=$(grep -nE '(target_link_libraries\(core_player|tavrin_library\(core_player)[^)]*core_library' "$list")
    if [ -n "$hits" ]; then
        echo "layering: core_player links core_library (a cycle)" >&2
        echo "$list:" >&2
        echo "$hits" >&2
        status=1
    fi
done

[ $status -eq 0 ] && echo "layering: ok"
exit $status

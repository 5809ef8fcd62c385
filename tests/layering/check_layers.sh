#!/bin/sh
# Fails when an include crosses the layers: platform must not see core or ui, and core must not
# see ui or Qt Quick/QML. Usage: check_layers.sh <source root containing src/>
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

[ $status -eq 0 ] && echo "layering: ok"
exit $status

#!/bin/sh
# Keeps the layers honest: the engine's folders (core, patch, launch), the publishing library
# (publish) and the ZIP reader and platform layer never include a widget header, and no folder includes a header of a layer above
# it. With a built ruz-tool as the second argument, it also checks that the tool links no QtWidgets.
# Usage: check_layers.sh SOURCEDIR [RUZ-TOOL]
set -u
src="$1/src"
status=0

fail() {
    echo "$1" >&2
    status=1
}

widgets='#[[:space:]]*include[[:space:]]*[<"](QtWidgets/|QtGui/|Q(Widget|Dialog|Application|MainWindow|Label|LineEdit|PushButton|ToolButton|ToolBar|CheckBox|PlainTextEdit|TextEdit|FileDialog|MessageBox|Frame|Layout|[HV]BoxLayout|GridLayout|ScrollBar|Style|ProxyStyle|Painter|Pixmap|Image|Icon|Font|FontDatabase|Palette|Color)\b)'
for layer in core patch launch publish zip platform; do
    hits=$(grep -rnE "$widgets" "$src/$layer" || true)
    [ -z "$hits" ] || fail "$layer includes a widget or GUI header:
$hits"
done

# Which folders each layer may include from (besides its own): dependencies point one way.
check_above() {
    layer="$1"
    shift
    for above in "$@"; do
        hits=$(grep -rnE "#[[:space:]]*include[[:space:]]*\"$above/" "$src/$layer" || true)
        [ -z "$hits" ] || fail "$layer includes from $above, a layer above it:
$hits"
    done
}
check_above platform zip core patch launch publish controls app
check_above zip core patch launch publish controls app
check_above core patch launch publish controls app
check_above patch launch publish controls app
check_above launch patch publish controls app
check_above publish launch controls app
check_above controls core patch launch publish app

# The download stack below the one fetch: it knows neither the fetch nor the release guard over it.
hits=$(grep -rnE '#[[:space:]]*include[[:space:]]*"core/(fetch|release_guard)\.h"' "$src/core/download" || true)
[ -z "$hits" ] || fail "the download stack includes the fetch or the release guard above it:
$hits"

if [ $# -ge 2 ]; then
    if ldd "$2" | grep -q 'libQt6Widgets'; then
        fail "$2 links QtWidgets"
    fi
fi
exit $status

# Sourced by the install checks: installs the build folder $build_dir (configuration
# $config) into a fresh temporary prefix, $prefix, which is removed when the script exits.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/galvora-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
if ! log=$(env -u DESTDIR "${CMAKE:-cmake}" --install "$build_dir" --config "$config" --prefix "$prefix" 2>&1); then
  echo "$log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
fi

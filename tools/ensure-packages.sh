# Sourced by ./run and ./test: installs the Debian packages that are missing, or, when not root,
# says exactly which apt-get line to run. Usage: ensure_packages pkg...
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing. Install them, then run this command again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null || { echo "apt-get update failed" >&2; exit 1; }
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
    || { echo "apt-get install failed for: ${missing[*]}" >&2; exit 1; }
}

# What every build needs.
OE_BUILD_PACKAGES=(cmake g++ make pkg-config libsqlite3-dev libpq-dev libicu-dev libarchive-dev zlib1g-dev qt6-base-dev fonts-dejavu-core libcsv-dev)
# What the tests need on top: googletest, the benchmark library, a PostgreSQL server for the
# server tests, clang with its runtime for the fuzz targets, shapelib's dbfdump for interoperability,
# poppler's pdftotext and pdftoppm to read the printed order, RapidCheck for the model-based tests,
# pgbouncer for the pooler tests, the AT-SPI bus and its Python client for the screen-reader test,
# clang-format for the format check.
OE_TEST_PACKAGES=(libgtest-dev libbenchmark-dev postgresql clang libclang-rt-14-dev shapelib poppler-utils
  librapidcheck-dev pgbouncer at-spi2-core python3-pyatspi dbus clang-format)
# What bench/report needs on top of the tests' packages: gnuplot draws bench/report.png.
OE_REPORT_PACKAGES=(gnuplot-nox)

# Sourced by every script that builds: the one compiler cache they share. Its size holds the
# native, sanitizer, fuzz and Windows trees together, whichever script fills it, so that
# running the program (or one stage alone) never evicts what the test command needs next.
# Paths relative to the checkout, so a clone in another folder (CI) reuses the cache.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/quorvel-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=true

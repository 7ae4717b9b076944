# make_profile DIR: a profile of its own in DIR (HOME, XDG folders and a
# D-Bus session configuration) and the environment pointing at it; then
# run_in_profile DIR COMMAND… runs the command on that profile's own session
# bus. Only the accessibility bus, the desktop's settings store (dconf, where
# the accessibility bus keeps its on/off switch) and the keyring's prompter can
# be started on demand there (no desktop portals).
make_profile() {
  local dir=$1 service
  mkdir -p "$dir"/{home,config,data,cache,runtime,dbus-services}
  chmod 700 "$dir/runtime"
  # The keyring's prompter shows its unlock dialog, as on a desktop, on the
  # display named in the bus's activation environment.
  for service in org.a11y.Bus.service ca.desrt.dconf.service \
    org.gnome.keyring.SystemPrompter.service org.gnome.keyring.PrivatePrompter.service; do
    [ -f "/usr/share/dbus-1/services/$service" ] && cp "/usr/share/dbus-1/services/$service" "$dir/dbus-services/"
  done
  cat >"$dir/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=$dir/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
    XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/runtime"
}

# dbus-daemon warns that it may not raise its file limit inside a sandbox, and
# notes each service it starts; the accessibility registry announces itself.
# None of it matters here.
bus_chatter='Failed to set fd limit|Activating service name|Successfully activated service|SpiRegistry daemon is running'

run_in_profile() {
  local dir=$1
  shift
  dbus-run-session --config-file="$dir/session.conf" -- "$@" 2> >(grep --line-buffered -v -E "$bus_chatter" >&2)
}

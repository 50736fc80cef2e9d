#!/usr/bin/env bash
# The main job, a demonstration: installs what is missing, builds, and runs
# the client program logged on as alice to the stand-in PBX playing an
# office (peers/pbx/fixtures/office: the fixture, and the script that makes
# the colleagues' presence change, carol chat and dave call alice's desk
# phone). For the softphone it starts kamailio as the registrar and proxy
# and baresip as the tone line 250, which answers with a tone, all on free
# loopback ports, and writes those ports into alice's softphone file. The
# demo's settings live under build/main/office-home, apart from the
# user's own. With a display the window appears; without one the program
# runs offscreen. Ctrl+C ends it as its Exit does (it logs out first);
# everything the demo started is stopped by its process number.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S "$root" -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/main --parallel "${QV_JOBS:-$(nproc)}" --target pbx QVUser

office="$root/peers/pbx/fixtures/office"
work="$(mktemp -d "${TMPDIR:-/tmp}/qvuser-demo.XXXXXX")"
tone_password=sine
pids=()
pbx_pid=""
stop_all() {
  if [[ -n "$pbx_pid" ]]; then
    echo quit >&"${PBX[1]}" 2>/dev/null || true
    wait "$pbx_pid" 2>/dev/null || true
  fi
  # The last started first: baresip un-registers while kamailio still
  # answers. Each gets 5 s to end, then it is killed.
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT

# n free UDP ports in a row (the first one even, as RTP wants) from the
# ports nothing holds now: the first of them.
free_udp_ports() {
  local held base port ok
  held=" $(ss -Hluna | awk '{n = split($4, a, ":"); printf "%s ", a[n]}') $taken "
  for _ in $(seq 200); do
    base=$((20000 + (RANDOM * 2) % 40000))
    ok=1
    for ((port = base; port < base + $1; port++)); do
      [[ "$held" == *" $port "* ]] && { ok=0; break; }
    done
    if ((ok)); then
      echo "$base"
      return 0
    fi
  done
  echo "no free UDP ports" >&2
  return 1
}

# Waits (at most 10 s) until something listens on the UDP port.
wait_udp_port() {
  for _ in $(seq 100); do
    ss -Hlun "sport = :$1" | grep -q . && return 0
    sleep 0.1
  done
  echo "nothing listens on UDP port $1: see $2" >&2
  return 1
}

taken=""
proxy_port="$(free_udp_ports 1)"; taken+=" $proxy_port"
tone_sip_port="$(free_udp_ports 1)"; taken+=" $tone_sip_port"
tone_rtp_port="$(free_udp_ports 2)"; taken+=" $tone_rtp_port $((tone_rtp_port + 1))"
phone_sip_port="$(free_udp_ports 1)"; taken+=" $phone_sip_port"
phone_rtp_port="$(free_udp_ports 8)"

# The registrar and proxy.
sed -e "s/@ADDRESS@/127.0.0.1:$proxy_port/g" -e "s/@ALICE_PASSWORD@/wonderland/" \
    -e "s/@TONE_PASSWORD@/$tone_password/" "$office/kamailio.cfg" > "$work/kamailio.cfg"
kamailio -DD -E -f "$work/kamailio.cfg" -P "$work/kamailio.pid" -Y "$work" > "$work/kamailio.log" 2>&1 &
pids+=($!)
wait_udp_port "$proxy_port" "$work/kamailio.log"

# The tone line: registers as 250 and answers every call with a tone; what
# it hears goes to ALSA's null device.
mkdir -p "$work/baresip"
cat > "$work/baresip/config" <<CFG
sip_listen 127.0.0.1:$tone_sip_port
net_interface 127.0.0.1
rtp_ports $tone_rtp_port-$((tone_rtp_port + 1))
audio_player alsa,default
audio_source ausine,440
ausrc_srate 48000
ausrc_channels 2
audio_alert alsa,default
module_path /usr/lib/baresip/modules
module g711.so
module alsa.so
module ausine.so
module_app account.so
CFG
echo "<sip:250@127.0.0.1:$proxy_port>;auth_pass=$tone_password;regint=600;answermode=auto;audio_codecs=PCMU,PCMA" \
  > "$work/baresip/accounts"
ALSA_CONFIG_PATH="$root/KPH7/RTP/Alsa/alsa-null.conf" baresip -4 -f "$work/baresip" < /dev/null > "$work/baresip.log" 2>&1 &
pids+=($!)
wait_udp_port "$tone_sip_port" "$work/baresip.log"

# The office with alice's softphone among her contacts, as the PBX lists
# it once it has registered (its address carries the SIP port).
sed -e "s|^root = areas$|root = $office/areas|" "$office/office.ini" > "$work/office.ini"
printf '\n[device sip:alice@127.0.0.1:%s Kovrin Windows Softphone]\nid = 302\nuser = alice\n' \
  "$phone_sip_port" >> "$work/office.ini"

# The demo's own settings; alice's softphone file gets the ports of this
# run (the program writes the proxy's address and keeps these keys).
home="$root/build/main/office-home"
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
mkdir -p "$XDG_DATA_HOME/Kovrin/Temp"
config="$XDG_DATA_HOME/Kovrin/Temp/alice.softphone.cfg"
# The file's SIP_CONFIG section without these keys, then with them.
sip_keys="PROXY_PORT=$proxy_port PHONE_SIP_PORT=$phone_sip_port RTP_START_PORT=$phone_rtp_port REGISTER_W_PROXY=Yes BACKUP_PROXY_ADDR="
touch "$config"
awk -v keys="$sip_keys" '
  function add() { n = split(keys, k, " "); for (i = 1; i <= n; i++) print k[i]; added = 1 }
  BEGIN { n = split(keys, k, " "); for (i = 1; i <= n; i++) { split(k[i], kv, "="); drop[kv[1]] = 1 } }
  /^\[/ { if (insip && !added) add(); insip = ($0 == "[SIP_CONFIG]") }
  { if (insip) { split($0, kv, "="); if (kv[1] in drop) next } print }
  END { if (insip && !added) add(); else if (!added) { print "[SIP_CONFIG]"; add() } }
' "$config" > "$config.new"
mv "$config.new" "$config"

# Ctrl+C reaches every process of the terminal: the stand-in ignores it, so
# it is still there when QVUser logs out on its way out.
coproc PBX { trap '' INT; exec build/main/peers/pbx/pbx --fixture "$work/office.ini" \
               --script "$office/office.script" --journal "$work/journal" --base-port 0; }
pbx_pid=$PBX_PID

# The stand-in prints the port of each application, then "ready"; the
# library finds each application on the port its environment gives.
while read -r word type name port <&"${PBX[0]}"; do
  [[ "$word" == ready ]] && break
  [[ "$word" == listening ]] && export "QV_APP_PORT_${type}=${port}"
done

cat <<TEXT
The office is open: alice is logged on to the stand-in PBX at her desk phone DESK-201.
- Within half a minute bob turns busy, carol starts a chat and dave calls the desk phone: answer them.
- The softphone: "Bind to..." (click the bound phone in the status line), "Bind to internal Softphone",
  then dial 250, the tone line, in the dial centre.
- Voice Mail holds three messages, the call log alice's calls, the Parking List a parked call.
Registrar and proxy: kamailio on 127.0.0.1:$proxy_port; the tone line: baresip. Journal: $work/journal
TEXT
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  export QT_QPA_PLATFORM=offscreen
  echo "no display: QVUser runs offscreen"
fi
build/main/UI/ClientUI/QVUser u=127.0.0.1 n=alice p=wonderland b=DESK-201

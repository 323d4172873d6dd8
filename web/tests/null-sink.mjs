// A sound server of the test's own whose only output is a null sink, for a browser that plays
// only through a sound server (Firefox on Linux): PulseAudio, started without a configuration,
// on a socket in a temporary folder. Its PULSE_SERVER is for that browser's environment alone.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export async function startNullSink() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirkalon-pulse-'));
  const socket = path.join(dir, 'native');
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
    '--disable-shm=yes', '--log-target=stderr', '--log-level=error',
    '--load=module-null-sink sink_name=silent', `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`],
  { env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir }, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (d) => (log += d));
  for (let i = 0; !fs.existsSync(socket); i++) {
    if (server.exitCode !== null || i > 100) {
      server.kill();
      throw new Error(`PulseAudio did not start: ${log.trim()}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    env: { PULSE_SERVER: `unix:${socket}` },
    close() {
      server.kill();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// An environment in which a sound server's client finds none.
export function noSoundServer() {
  return { PULSE_SERVER: `unix:${path.join(os.tmpdir(), 'mirkalon-no-sound-server', 'native')}` };
}

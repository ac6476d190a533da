"""Runs inside an emulated guest and carries out the host's requests (scripts/guest_machine.py).

Requests come over a serial line, one JSON object a line, and each gets one JSON line back with
the same id:
    run    argv, env, timeout    runs a program to its end: {code, out} (out: stdout and stderr)
    start  argv, env, stdout     starts one and leaves it running, its output to a file: {pid}
    wait   pid, timeout          {code}: its exit code, or null while it still runs
    end    pid                   ends it and waits for it: {code}
    read   path                  {text}: a file's text, or null where there is none
    ping                         {}
    off                          {}, then the agent stops and the guest powers off
Anything that fails answers {error}. Lines that are not JSON (noise before the host connected)
are ignored.

    python3 guest_agent.py SERIAL_DEVICE
"""
import json
import os
import subprocess
import sys
import termios
import tty

processes = {}


def do_run(request):
    try:
        done = subprocess.run(request['argv'], env=request.get('env'), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=request.get('timeout', 60))
        return {'code': done.returncode, 'out': done.stdout.decode(errors='replace')}
    except subprocess.TimeoutExpired as timeout:
        return {'code': None, 'out': (timeout.stdout or b'').decode(errors='replace')}


def do_start(request):
    out = open(request['stdout'], 'wb') if request.get('stdout') else subprocess.DEVNULL
    process = subprocess.Popen(request['argv'], env=request.get('env'), stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.DEVNULL)
    if out is not subprocess.DEVNULL:
        out.close()
    processes[process.pid] = process
    return {'pid': process.pid}


def do_wait(request):
    try:
        return {'code': processes[request['pid']].wait(request.get('timeout', 0))}
    except subprocess.TimeoutExpired:
        return {'code': None}


def do_end(request):
    process = processes[request['pid']]
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
    return {'code': process.wait()}


def do_read(request):
    try:
        with open(request['path'], errors='replace') as text:
            return {'text': text.read()}
    except FileNotFoundError:
        return {'text': None}


OPERATIONS = {'run': do_run, 'start': do_start, 'wait': do_wait, 'end': do_end, 'read': do_read,
              'ping': lambda request: {}, 'off': lambda request: {}}


def serve(line_in, line_out):
    for line in line_in:
        try:
            request = json.loads(line)
        except ValueError:
            continue
        try:
            answer = OPERATIONS[request['op']](request)
        except Exception as error:  # noqa: BLE001 (the host hears of every failure)
            answer = {'error': f'{type(error).__name__}: {error}'}
        answer['id'] = request.get('id')
        line_out.write((json.dumps(answer) + '\n').encode())
        line_out.flush()
        if request['op'] == 'off':
            break


def main():
    serial = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    tty.setraw(serial)
    attributes = termios.tcgetattr(serial)
    attributes[4] = attributes[5] = termios.B115200
    termios.tcsetattr(serial, termios.TCSANOW, attributes)
    with os.fdopen(serial, 'rb', buffering=0) as line_in, os.fdopen(os.dup(serial), 'wb') as line_out:
        serve(line_in, line_out)
    for process in processes.values():
        if process.poll() is None:
            process.kill()


if __name__ == '__main__':
    main()

package main

import (
	"encoding/json"
	"sync"
	"time"

	"github.com/gorilla/websocket"
)

// envelope is the signalling frame: Payload holds the payload's JSON text.
type envelope struct {
	Kind    string `json:"Kind"`
	Payload string `json:"Payload,omitempty"`
}

// signalConn is the server side of one signalling WebSocket. Frames are
// queued and written by one goroutine, in order, so no sender ever blocks on
// a slow client while holding a room lock.
type signalConn struct {
	ws    *websocket.Conn
	queue chan []byte
	once  sync.Once
	done  chan struct{}
}

const signalQueueLength = 256

func newSignalConn(ws *websocket.Conn) *signalConn {
	c := &signalConn{ws: ws, queue: make(chan []byte, signalQueueLength), done: make(chan struct{})}
	go c.writeLoop()
	return c
}

func (c *signalConn) writeLoop() {
	for {
		select {
		case frame := <-c.queue:
			c.ws.SetWriteDeadline(time.Now().Add(10 * time.Second))
			if err := c.ws.WriteMessage(websocket.TextMessage, frame); err != nil {
				c.close()
				return
			}
		case <-c.done:
			return
		}
	}
}

// sendFrame queues a prepared frame; a client that lets its queue fill up
// is disconnected rather than slowing the room down.
func (c *signalConn) sendFrame(frame []byte) {
	select {
	case <-c.done:
	case c.queue <- frame:
	default:
		c.close()
	}
}

// send queues a frame of kind with payload encoded into Payload. A string
// payload is sent as it is (the "sync-screen" form).
func (c *signalConn) send(kind string, payload any) error {
	env := envelope{Kind: kind}
	if text, ok := payload.(string); ok {
		env.Payload = text
	} else if payload != nil {
		inner, err := encodeJSON(payload)
		if err != nil {
			return err
		}
		env.Payload = string(inner)
	}
	frame, err := encodeJSON(env)
	if err != nil {
		return err
	}
	c.sendFrame(frame)
	return nil
}

// close ends the connection once; the read loop then sees an error.
func (c *signalConn) close() {
	c.once.Do(func() {
		close(c.done)
		c.ws.Close()
	})
}

// closeGracefully flushes nothing more and says goodbye with a close frame.
func (c *signalConn) closeGracefully(reason string) {
	c.ws.WriteControl(websocket.CloseMessage, websocket.FormatCloseMessage(websocket.CloseGoingAway, reason),
		time.Now().Add(time.Second))
	c.close()
}

// closingError is a signal handler's verdict that the client broke the
// rules: its socket is closed with reason as the close frame's text.
type closingError struct{ reason string }

func (e *closingError) Error() string { return e.reason }

// decodePayload parses the JSON text of an envelope's Payload.
func decodePayload(payload string, v any) error { return json.Unmarshal([]byte(payload), v) }

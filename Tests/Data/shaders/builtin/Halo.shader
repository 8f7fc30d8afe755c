SHADER "__Builtin/Halo" { 	SUBSHADER {		ZWrite off Cull off		Fog { Color (0,0,0,0) } 		Blend OneMinusDstColor One		AlphaTest Greater 0		ColorMask RGB		Pass {			BindChannels {
				Bind "Vertex", vertex
				Bind "Color", color
				Bind "TexCoord", texcoord0
			}			SetTexture [_HaloFalloff] { combine primary * texture alpha, texture alpha }		}	}}